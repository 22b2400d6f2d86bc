<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Widget</name>
    <message>
        <source>镜头固件升级</source>
        <translation>Lens Firmware Updater</translation>
    </message>
    <message>
        <source>更新说明</source>
        <translation>Release notes</translation>
    </message>
    <message>
        <source>镜头图片</source>
        <translation>Lens picture</translation>
    </message>
    <message>
        <source>更新进度</source>
        <translation>Update progress</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>镜头正在写入固件，请勿拔出镜头！</source>
        <translation>The lens is writing its firmware. Do not unplug the lens!</translation>
    </message>
    <message>
        <source>已连接另一个镜头：请一次只连接一个镜头！</source>
        <translation>Another lens is attached: please connect one lens at a time!</translation>
    </message>
    <message>
        <source>固件尚未下载完成，请稍后再试！</source>
        <translation>The firmware has not finished downloading yet. Please try again in a moment!</translation>
    </message>
    <message>
        <source>镜头没有重新连接：请拔下镜头后重新插入，再重新开始更新。</source>
        <translation>The lens did not come back: unplug it, plug it in again, then start the update again.</translation>
    </message>
    <message>
        <source>请只连接一个镜头后再更新！</source>
        <translation>Leave only one lens attached, then update again.</translation>
    </message>
    <message>
        <source>开始连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>请将设备通过USB连接到电脑中</source>
        <translation>Connect the device to your computer via USB</translation>
    </message>
    <message>
        <source>更新最新固件</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:10pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;br /&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:10pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;br /&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>序列号：</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>产品型号：</source>
        <translation>Product model:</translation>
    </message>
    <message>
        <source>当前版本：</source>
        <translation>Current version:</translation>
    </message>
    <message>
        <source>最新版本：</source>
        <translation>Latest Version:</translation>
    </message>
    <message>
        <source>当前镜头版本：</source>
        <translation>Current lens version:</translation>
    </message>
    <message>
        <source>已是最新固件</source>
        <translation>Is the latest</translation>
    </message>
    <message>
        <source>正在更新：00.0%</source>
        <translation>Upadting : 00.0%</translation>
    </message>
    <message>
        <source>设备断开！</source>
        <translation>Device disconnected!</translation>
    </message>
    <message>
        <source>网络连接已恢复！</source>
        <translation>Network connection restored!</translation>
    </message>
    <message>
        <source>未检测网络连接，请检查网络连接状态！</source>
        <translation>No network connection detected, please check the network connection status!</translation>
    </message>
    <message>
        <source>更新成功！</source>
        <translation>Update successfully!</translation>
    </message>
    <message>
        <source>更新成功！正在重启中...</source>
        <translation>Update successfully!Restarting...</translation>
    </message>
    <message>
        <source>更新失败！</source>
        <translation>Update failed!</translation>
    </message>
    <message>
        <source>图片不存在！</source>
        <translation>The picture does not exist!</translation>
    </message>
    <message>
        <source>数据不存在!</source>
        <translation>Data does not exist!</translation>
    </message>
    <message>
        <source>产品型号 ： </source>
        <translation>Product model : </translation>
    </message>
    <message>
        <source>序列号  ： </source>
        <translation>Serial number : </translation>
    </message>
    <message>
        <source>当前版本 ： </source>
        <translation>Current version : </translation>
    </message>
    <message>
        <source>当前镜头版本 ： </source>
        <translation>Current lens version : </translation>
    </message>
    <message>
        <source>最新版本 ： </source>
        <translation>Latest version : </translation>
    </message>
    <message>
        <source>正在更新 ： </source>
        <translation>Updating : </translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>%。正在重启中...</source>
        <translation>%.Restarting...</translation>
    </message>
    <message>
        <source>正在更新。。。</source>
        <translation>Updating...</translation>
    </message>
    <message>
        <source>当前无网络连接！</source>
        <translation>No network connection at present!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>已切换到 %1</source>
        <translation>Has switched to %1</translation>
    </message>
    <message>
        <source>,请重新启动升级程序！</source>
        <translation>,please restart the upgrade process!</translation>
    </message>
    <message>
        <source>镜头正在写入固件，现在关闭可能使它没有可用的固件。请等它完成；再关闭一次将强制中断。</source>
        <translation>The lens is writing the firmware; closing now could leave it without usable firmware. Wait until it finishes; closing once more forces the interruption.</translation>
    </message>
</context>
<context>
    <name>WarningWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>未查询到任何设备</source>
        <translation>No devices found</translation>
    </message>
    <message>
        <source>重新连接</source>
        <translation>Reconnect</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:600; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:10px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:16pt;&quot;&gt;原因可能如下：&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;1、检查设备本身故障&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;2、检查电源&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;3、检查电源管理设置&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;4、检查USB设备驱动程序&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;5、检查USB端口&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:600; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:10px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:16pt;&quot;&gt;The reasons may be as follows:&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;1. Check the device itself&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;2. Check the power supply&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;3. Check the power management settings&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;4. Check the USB device driver&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:5px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;Microsoft YaHei UI&apos;; font-size:11pt; font-weight:400; color:#898989;&quot;&gt;5. Check the USB port&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>检测到有多个设备
请移除其他设备</source>
        <translation>Multiple devices detected
Remove other devices</translation>
    </message>
</context>
<context>
    <name>UpdateGuideWidget</name>
    <message>
        <source>上一页</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>第1页</source>
        <translation>Page 1</translation>
    </message>
    <message>
        <source>第2页</source>
        <translation>Page 2</translation>
    </message>
    <message>
        <source>第3页</source>
        <translation>Page 3</translation>
    </message>
    <message>
        <source>第4页</source>
        <translation>Page 4</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>固件升级步骤解析</source>
        <translation>Firmware Update Steps Explanation</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;一、升级前的注意事项&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;1、升级有风险，如果升级失败，镜头有可能不能正常使用，请仔细阅读升级提示。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;2、在固件升级过程中，请不要断开USB连接。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;3、固件升级所需的时间取决于固件文件大小，请耐心等待。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;4、一旦固件升级成功，之前的固件版本将被覆盖，无法恢复至原固件版本。&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;A.Precautions before updating&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;1. Updating carries risks. If the update fails, the lens may not function properly, so please read the update instructions carefully.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;2. During the firmware update process, do not disconnect the USB connection.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;3. The time required for the firmware update depends on the file size, so please be patient.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;4. Once the firmware update is successful, the previous firmware version will be replaced.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p align=&quot;justify&quot; style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;二、升级前的准备工作&lt;/span&gt;&lt;/p&gt;
&lt;p align=&quot;justify&quot; style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;1、准备好需要进行固件升级的镜头。&lt;/span&gt;&lt;/p&gt;
&lt;p align=&quot;justify&quot; style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;2、请确保电脑网络已连接。&lt;/span&gt;&lt;/p&gt;
&lt;p align=&quot;justify&quot; style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;3、备好带有数据传输功能的USB数据线&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p align=&quot;justify&quot; style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;B.Preparations before updating&lt;/span&gt;&lt;/p&gt;
&lt;p align=&quot;justify&quot; style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;1. Prepare the lens that requires firmware update.&lt;/span&gt;&lt;/p&gt;
&lt;p align=&quot;justify&quot; style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;2. Please ensure that the computer network is connected.&lt;/span&gt;&lt;/p&gt;
&lt;p align=&quot;justify&quot; style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;3. Ready with the data transmission function of USB data cable&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;三、固件升级的5个步骤&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;1、检查当前固件版本。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;2、确认镜头是否适用于本次固件升级。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;3、通过USB数据线将镜头和电脑进行连接。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;4、固件升级操作。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;5、检查升级后的版本。&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;C.Five steps to firmware update&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;1. Check the current firmware version.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;2. Confirm whether the lens is suitable for this firmware update.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;3. Connect the lens to the computer through the USB cable.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;4. Firmware update operation.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;5. Check the update version.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;四、镜头固件升级操作&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;1、点击&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#1cf17f;&quot;&gt;[开始连接]&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;连接到镜头对比固件。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;2、若固件已是最新版本则无需更新。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;3、点击&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#1cf17f;&quot;&gt;[更新最新固件]&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;传输固件数据进度条将在升级时出现。&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#f4e913;&quot;&gt;（注意：升级时不要断开USB连接线）&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;4、升级完成。&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:9pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;D.Lens firmware update operation&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;1.Click&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#1cf17f;&quot;&gt;[Connect]&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;to connect to the lens contrast firmware.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;2, If the firmware is the latest version, there is no need to update.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;3.Click&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#1cf17f;&quot;&gt;[Update]&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;transfer firmware data progress bar will appear during the update.&lt;/span&gt;&lt;span style=&quot; font-size:11pt; color:#f4e913;&quot;&gt;(Note: Do not disconnect the USB cable when updating.)&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:11pt; color:#898989;&quot;&gt;4. The update is complete.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>UpdateDecision</name>
    <message>
        <source>未连接镜头</source>
        <translation>No lens is attached</translation>
    </message>
    <message>
        <source>固件型号(%1)与镜头型号(%2)不符</source>
        <translation>The firmware is for %1, not for this lens (%2)</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>用 lens-update --help 查看用法。</source>
        <translation>See lens-update --help for the usage.</translation>
    </message>
    <message>
        <source>显示本帮助并退出。</source>
        <translation>Shows this help and exits.</translation>
    </message>
    <message>
        <source>显示版本并退出。</source>
        <translation>Shows the version and exits.</translation>
    </message>
    <message>
        <source>打印各部分的调试输出（日志类别 lens.*）。</source>
        <translation>Prints the debug output of every part (logging categories lens.*).</translation>
    </message>
    <message>
        <source>list、check、update 和 history：以 JSON 输出，供脚本使用。</source>
        <translation>list, check, update and history: print JSON, for scripts.</translation>
    </message>
    <message>
        <source>update：对普通更新的确认回答“是”；它不允许重新写入或降级。</source>
        <translation>update: answers yes to the confirmation of an ordinary update; it allows neither a re-write nor a downgrade.</translation>
    </message>
    <message>
        <source>update：镜头已运行所提供的版本时仍重新写入。没有此选项时，不论 --yes，update 说明镜头已是最新并以 0 退出，不下载也不写入。</source>
        <translation>update: re-writes the lens even when it already runs the offered version. Without it, whatever --yes says, update says the lens is up to date and exits 0 without downloading or writing anything.</translation>
    </message>
    <message>
        <source>update：允许写入比镜头当前固件旧的版本（降级，包括镜头当前版本的测试版）。没有此选项时，不论 --yes，降级被拒绝（退出码 5）。</source>
        <translation>update: allows writing a version older than the lens's firmware (a downgrade, a test build of the lens's own release included). Without it, whatever --yes says, a downgrade is refused (exit code 5).</translation>
    </message>
    <message>
        <source>update：写入此固件文件，而不从服务器下载。</source>
        <translation>update: write this firmware file instead of downloading from the server.</translation>
    </message>
    <message>
        <source>update：--firmware 文件的版本（用于版本比较和更新后的检查）。</source>
        <translation>update: the version in the --firmware file (for the version comparison and the check after the update).</translation>
    </message>
    <message>
        <source>等待镜头出现的最长秒数（默认 3）。</source>
        <translation>How many seconds to wait at most for a lens to appear (default 3).</translation>
    </message>
    <message>
        <source>list、check、update 或 history</source>
        <translation>list, check, update or history</translation>
    </message>
    <message>
        <source>从终端更新自动对焦镜头的固件（USB HID 或 U 盘模式）。

命令：
  list    列出找到的每个镜头：型号、型号代码、序列号、固件版本（U 盘模式还有卷）。
  check   向固件服务器查询每个镜头的最新固件，显示当前版本、最新版本、所提供的版本较新、相同还是较旧，以及更新说明。
          --json 的 comparison 为 newer、same、older 或 notComparable，updateAvailable 为 true 或 false。
  update  更新唯一连接着的镜头：下载（或读取 --firmware 文件）、检查、传输、等待重启并检查新版本。
          镜头已运行所提供的版本时说明这一点并以 0 退出，不下载也不写入；重新写入需要 --allow-reinstall，降级需要 --allow-older。
  history 列出以往的每次更新，最新的在前。</source>
        <translation>Updates the firmware of an autofocus lens from a terminal (USB HID or U-disk mode).

Commands:
  list    Lists every lens found: model, model code, serial number, firmware version (and the volume in U-disk mode).
  check   Asks the firmware server for the latest firmware of each lens; shows the current and latest version, whether the offer is newer, the same or older, and the release notes.
          With --json, comparison is newer, same, older or notComparable, and updateAvailable is true or false.
  update  Updates the one lens connected: downloads (or reads the --firmware file), checks, transfers, waits for the restart and checks the new version.
          A lens already running the offered version is left alone (exit 0, nothing downloaded or written); a re-write needs --allow-reinstall, a downgrade --allow-older.
  history Lists every earlier update, newest first.</translation>
    </message>
    <message>
        <source>缺少命令（list、check、update 或 history）。</source>
        <translation>No command given (list, check, update or history).</translation>
    </message>
    <message>
        <source>只能给出一个命令。</source>
        <translation>Give only one command.</translation>
    </message>
    <message>
        <source>未知命令：%1</source>
        <translation>Unknown command: %1</translation>
    </message>
    <message>
        <source>--yes、--allow-reinstall、--allow-older、--firmware 和 --firmware-version 只用于 update。</source>
        <translation>--yes, --allow-reinstall, --allow-older, --firmware and --firmware-version are only for update.</translation>
    </message>
    <message>
        <source>--firmware-version 需要同时给出 --firmware。</source>
        <translation>--firmware-version needs --firmware.</translation>
    </message>
    <message>
        <source>退出码：</source>
        <translation>Exit codes:</translation>
    </message>
    <message>
        <source>成功（或无事可做）</source>
        <translation>Success (or nothing to do)</translation>
    </message>
    <message>
        <source>失败（包括 Ctrl-C 中断和写不进标准输出）</source>
        <translation>Failure (also when interrupted with Ctrl-C, or when standard output cannot be written)</translation>
    </message>
    <message>
        <source>用法错误</source>
        <translation>Usage error</translation>
    </message>
    <message>
        <source>没有镜头</source>
        <translation>No lens</translation>
    </message>
    <message>
        <source>无法连接固件服务器，或服务器的回复不可用</source>
        <translation>The firmware server cannot be reached, or its reply is of no use</translation>
    </message>
    <message>
        <source>被检查拒绝（固件不属于该镜头或对 HID 太大、降级或无法比较的版本未给出 --allow-older、提问回答“否”、连接着多个镜头）</source>
        <translation>Refused by a check (the firmware is not for the lens or too large for HID, a downgrade or an incomparable version without --allow-older, a question was answered no, more than one lens connected)</translation>
    </message>
    <message>
        <source>另一个更新程序正在更新这个镜头</source>
        <translation>Another updater is updating the lens</translation>
    </message>
    <message>
        <source>update：--firmware 文件应有的 SHA-256（64 个十六进制数字）；不符则不写入。</source>
        <translation>update: the SHA-256 the --firmware file must have (64 hexadecimal digits); a file that does not match is not written.</translation>
    </message>
    <message>
        <source>--sha256 需要同时给出 --firmware。</source>
        <translation>--sha256 needs --firmware as well.</translation>
    </message>
    <message>
        <source>--sha256 需要 64 个十六进制数字。</source>
        <translation>--sha256 needs 64 hexadecimal digits.</translation>
    </message>
    <message>
        <source>update：等待镜头重启后重新报告的最长秒数（默认 30）。</source>
        <translation>update: how many seconds to wait at most for the lens to report again after its restart (default 30).</translation>
    </message>
    <message>
        <source>check：用退出码说明是否有更新：0 表示至少一个镜头有较新的固件，10 表示没有；出错时仍是出错的退出码。</source>
        <translation>check: tell by the exit code whether an update is on offer: 0 when a lens has newer firmware on offer, 10 when none has; a failure keeps its own exit code.</translation>
    </message>
    <message>
        <source>%1 需要大于 0、至多 %2 的秒数，而不是“%3”。</source>
        <translation>%1 needs a number of seconds above 0 and at most %2, not &quot;%3&quot;.</translation>
    </message>
    <message>
        <source>--exit-status 只用于 check。</source>
        <translation>--exit-status is only for check.</translation>
    </message>
    <message>
        <source>check --exit-status：没有镜头有较新的固件</source>
        <translation>check --exit-status: no lens has newer firmware on offer</translation>
    </message>
    <message>
        <source>未确认：镜头收下了固件，但没有再出现并报告它的版本</source>
        <translation>Not confirmed: the lens took the firmware but was not seen again to report its version</translation>
    </message>
    <message>
        <source>update：逐个更新现在连接着的每个镜头，每个镜头单独检查；已是最新的不动。</source>
        <translation>update: updates every lens connected now, one after another, each checked on its own; lenses already up to date are left alone.</translation>
    </message>
    <message>
        <source>--all 只用于 update。</source>
        <translation>--all is only for update.</translation>
    </message>
    <message>
        <source>多个镜头（维修台）：
  update --all  逐个更新现在连接着的每个镜头，每个镜头单独检查；已是最新的不动。每个镜头结束时一行结果（--json：每行一个 JSON 对象），最后是汇总。
  watch   一直运行：插上的每个镜头都像 update --yes 一样被识别、更新并报告，然后等待下一个；Ctrl-C 或 SIGTERM 在当前镜头处理完后结束并给出汇总。
  只有没有镜头失败、每次更新都得到确认时，退出码才是 0（否则为 1）。</source>
        <translation>Many lenses (a service bench):
  update --all  updates every lens connected now, one after another, each checked on its own; lenses already up to date are left alone. One line per lens as it ends (--json: one JSON object per line), then a summary.
  watch   keeps running: every lens plugged in is identified, updated as update --yes would, reported, and the next one awaited; Ctrl-C or SIGTERM ends it once the lens in progress is dealt with, with a summary.
  The exit code is 0 only when no lens failed and every update was confirmed (1 otherwise).</translation>
    </message>
</context>
<context>
    <name>CommandRunner</name>
    <message>
        <source>未找到镜头。请通过 USB 连接镜头（HID 模式或 U 盘模式）。</source>
        <translation>No lens found. Connect the lens by USB (HID or U-disk mode).</translation>
    </message>
    <message>
        <source>正在下载固件</source>
        <translation>Downloading the firmware</translation>
    </message>
    <message>
        <source>正在写入 Fw.dat</source>
        <translation>Writing Fw.dat</translation>
    </message>
    <message>
        <source>等待镜头重新出现</source>
        <translation>Waiting for the lens to be seen again</translation>
    </message>
    <message>
        <source>%1 不是固件映像：文件是空的或太短。</source>
        <translation>%1 is not a firmware image: the file is empty or too short.</translation>
    </message>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>%1：%2 字节，SHA-256 %3</source>
        <translation>%1: %2 bytes, SHA-256 %3</translation>
    </message>
    <message>
        <source>未更新。</source>
        <translation>Not updated.</translation>
    </message>
    <message>
        <source>正在更新</source>
        <translation>Updating</translation>
    </message>
    <message>
        <source>所有数据已发送，镜头正在写入固件……</source>
        <translation>All data sent; the lens is writing the firmware...</translation>
    </message>
    <message>
        <source>正在把 Fw.dat 写入 %1，并等待镜头取走……</source>
        <translation>Writing Fw.dat to %1 and waiting for the lens to take it...</translation>
    </message>
    <message>
        <source>传输停止于 %1%（%2 / %3）。镜头只收到了部分固件，也没有收到结束命令：它不会安装这些数据，仍是版本 %4。请重新连接镜头后再次更新。</source>
        <translation>The transfer stopped at %1% (%2 / %3). The lens has only part of the image and was not told to install it: it keeps version %4. Reconnect the lens and update again.</translation>
    </message>
    <message>
        <source>镜头正在写入固件，现在中断可能使它没有可用的固件。正在等待它完成（再按一次 Ctrl-C 强制退出）。</source>
        <translation>The lens is writing the firmware; stopping now could leave it without working firmware. Waiting for it to finish (press Ctrl-C again to leave anyway).</translation>
    </message>
    <message>
        <source>已中断。镜头未被改动。</source>
        <translation>Interrupted. Nothing was changed on the lens.</translation>
    </message>
    <message>
        <source>镜头已收下固件，正在重启；等待它报告新版本……</source>
        <translation>The lens took the firmware and is restarting; waiting for it to report its new version...</translation>
    </message>
    <message>
        <source>镜头已收下固件；等待它报告新版本……</source>
        <translation>The lens took the firmware; waiting for it to report its new version...</translation>
    </message>
    <message>
        <source>最新版本 ： </source>
        <translation>Latest version : </translation>
    </message>
    <message>
        <source>当前镜头版本 ： </source>
        <translation>Current lens version : </translation>
    </message>
</context>
<context>
    <name>ProgressMeter</name>
    <message>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
</context>
<context>
    <name>Terminal</name>
    <message>
        <source>[y/N]</source>
        <translation>[y/N]</translation>
    </message>
    <message>
        <source>y (--yes)</source>
        <translation>y (--yes)</translation>
    </message>
    <message>
        <source>n (no answer)</source>
        <translation>n (no answer)</translation>
    </message>
    <message>
        <source>[Y/n]</source>
        <translation>[Y/n]</translation>
    </message>
    <message>
        <source>无法写入标准输出：%1</source>
        <translation>cannot write to standard output: %1</translation>
    </message>
</context>
<context>
    <name>DeviceFirmwareProcess</name>
    <message>
        <source>固件服务器出错：HTTP 状态 %1。</source>
        <translation>The firmware server answered with an error: HTTP status %1.</translation>
    </message>
    <message>
        <source>固件服务器的回复没有可用的版本。</source>
        <translation>The server&apos;s reply names no usable version.</translation>
    </message>
    <message>
        <source>固件服务器的回复太大。</source>
        <translation>The server&apos;s reply is too large.</translation>
    </message>
    <message>
        <source>固件服务器没有在 %1 秒内回复完。</source>
        <translation>The server did not finish its reply within %1 seconds.</translation>
    </message>
</context>
<context>
    <name>FirmwareChecksum</name>
    <message>
        <source>固件大小不符：应为 %1 字节，实际为 %2 字节。固件未被使用。</source>
        <translation>The firmware size does not match: %1 bytes expected, %2 bytes found. The firmware was not used.</translation>
    </message>
    <message>
        <source>固件校验和不符：SHA-256 应为 %1，实际为 %2。固件未被使用。</source>
        <translation>The firmware checksum does not match: SHA-256 %1 expected, %2 found. The firmware was not used.</translation>
    </message>
    <message>
        <source>固件的 SHA-256 无效（应为 64 个十六进制数字）：“%1”。固件未被使用。</source>
        <translation>The firmware's SHA-256 is invalid (64 hexadecimal digits expected): "%1". The firmware was not used.</translation>
    </message>
    <message>
        <source>固件大小无效（应为字节数）：“%1”。固件未被使用。</source>
        <translation>The firmware size is invalid (a number of bytes expected): "%1". The firmware was not used.</translation>
    </message>
</context>
<context>
    <name>BenchLane</name>
    <message>
        <source>把 %1（%2）从 %3 更新到 %4？</source>
        <translation>Update %1 (%2) from %3 to %4?</translation>
    </message>
    <message>
        <source>降级需要 --allow-older。</source>
        <translation>a downgrade needs --allow-older.</translation>
    </message>
    <message>
        <source>回答了“否”。</source>
        <translation>the answer was no.</translation>
    </message>
    <message>
        <source>未识别的镜头</source>
        <translation>Unidentified lens</translation>
    </message>
    <message>
        <source>%1：已更新 %2 → %3（%4 秒）</source>
        <translation>%1: updated %2 → %3 (%4 s)</translation>
    </message>
    <message>
        <source>%1：已是最新（%2）</source>
        <translation>%1: up to date (%2)</translation>
    </message>
    <message>
        <source>%1：已写入 %2，但未能确认新版本（%3 秒）</source>
        <translation>%1: %2 written, but the new version was not confirmed (%3 s)</translation>
    </message>
    <message>
        <source>%1：失败。%2</source>
        <translation>%1: failed. %2</translation>
    </message>
</context>
<context>
    <name>BenchRunner</name>
    <message>
        <source>正在等待镜头（Ctrl-C 结束）……</source>
        <translation>Waiting for lenses (Ctrl-C to stop)...</translation>
    </message>
    <message>
        <source>已更新 %1，已是最新 %2，失败 %3，未确认 %4。</source>
        <translation>Updated %1, up to date %2, failed %3, not confirmed %4.</translation>
    </message>
</context>
<context>
    <name>HistoryCommand</name>
    <message>
        <source>成功</source>
        <translation>succeeded</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>被中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>还没有更新记录。</source>
        <translation>No update has been recorded yet.</translation>
    </message>
    <message>
        <source>（现为 %1）</source>
        <translation> (now %1)</translation>
    </message>
    <message>
        <source>被拒绝</source>
        <translation>refused</translation>
    </message>
    <message>
        <source>跳过了 %1 条不完整或损坏的记录（%2）。</source>
        <translation>Skipped %1 record(s) that are incomplete or damaged (%2).</translation>
    </message>
    <message>
        <source>未确认</source>
        <translation>not confirmed</translation>
    </message>
    <message>
        <source>未知（没有记录结束）</source>
        <translation>unknown (no end recorded)</translation>
    </message>
</context>
<context>
    <name>LensReport</name>
    <message>
        <source>卷 ： </source>
        <translation>Volume : </translation>
    </message>
    <message>
        <source>固件服务器没有型号 %1 的固件。</source>
        <translation>The firmware server has no firmware for model %1.</translation>
    </message>
    <message>
        <source>型号 %1 不在镜头目录中。</source>
        <translation>The model %1 is not in the lens catalogue.</translation>
    </message>
    <message>
        <source>型号代码 ： </source>
        <translation>Model code : </translation>
    </message>
    <message>
        <source>无法连接固件服务器：找不到服务器的名称。</source>
        <translation>Cannot reach the firmware server: the server name was not found.</translation>
    </message>
    <message>
        <source>无法连接固件服务器：服务器的证书不受信任。</source>
        <translation>Cannot reach the firmware server: the server&apos;s certificate is not trusted.</translation>
    </message>
    <message>
        <source>无法连接固件服务器：服务器没有应答。</source>
        <translation>Cannot reach the firmware server: the server did not answer.</translation>
    </message>
    <message>
        <source>无法连接固件服务器：服务器出错，关闭了连接。</source>
        <translation>Cannot reach the firmware server: a server error closed the connection.</translation>
    </message>
    <message>
        <source>无法连接固件服务器：没有连接。</source>
        <translation>Cannot reach the firmware server: no connection.</translation>
    </message>
    <message>
        <source>更新说明：</source>
        <translation>Release notes:</translation>
    </message>
    <message>
        <source>有 %1 个 HID 镜头连接着；一次只能读取其中一个。</source>
        <translation>%1 HID lenses are connected; only one of them can be read at a time.</translation>
    </message>
    <message>
        <source>有可用的更新。</source>
        <translation>An update is available.</translation>
    </message>
    <message>
        <source>镜头已是最新固件。</source>
        <translation>The lens has the latest firmware.</translation>
    </message>
    <message>
        <source>镜头（HID）</source>
        <translation>Lens (HID)</translation>
    </message>
    <message>
        <source>镜头（U 盘模式）</source>
        <translation>Lens (U-disk mode)</translation>
    </message>
    <message>
        <source>服务器提供的版本比镜头中的旧。</source>
        <translation>The server offers an older version than the lens runs.</translation>
    </message>
    <message>
        <source>服务器提供的版本无法与镜头中的版本比较。</source>
        <translation>The offered version cannot be compared with the lens&apos;s version.</translation>
    </message>
    <message>
        <source>产品型号 ： </source>
        <translation>Product model : </translation>
    </message>
    <message>
        <source>序列号  ： </source>
        <translation>Serial number : </translation>
    </message>
    <message>
        <source>当前版本 ： </source>
        <translation>Current version : </translation>
    </message>
    <message>
        <source>最新版本 ： </source>
        <translation>Latest version : </translation>
    </message>
</context>
<context>
    <name>UpdateSession</name>
    <message>
        <source>镜头没有报告自己的信息。</source>
        <translation>The lens did not report its information.</translation>
    </message>
    <message>
        <source>无法连接固件服务器。</source>
        <translation>The firmware server cannot be reached.</translation>
    </message>
    <message>
        <source>固件服务器没有这个型号的固件。</source>
        <translation>The firmware server has no firmware for this model.</translation>
    </message>
    <message>
        <source>镜头没有报告镜头目录认识的型号代码，无法为它选择或核对固件。</source>
        <translation>The lens reports no model code the catalogue knows, so no firmware can be chosen or checked for it.</translation>
    </message>
    <message>
        <source>固件下载失败。</source>
        <translation>The firmware download failed.</translation>
    </message>
    <message>
        <source>固件与镜头型号不符。</source>
        <translation>The firmware is not for this lens model.</translation>
    </message>
    <message>
        <source>镜头在检查之后变了：没有发送任何数据。</source>
        <translation>The lens changed after it was checked: nothing was sent.</translation>
    </message>
    <message>
        <source>镜头停止应答，固件没有传完。</source>
        <translation>The lens stopped answering; the firmware was not sent completely.</translation>
    </message>
    <message>
        <source>镜头收到了全部固件，但没有报告写入的结果。</source>
        <translation>The lens received all of the firmware but did not report the outcome of writing it.</translation>
    </message>
    <message>
        <source>镜头拒绝了固件。</source>
        <translation>The lens rejected the firmware.</translation>
    </message>
    <message>
        <source>无法把 Fw.dat 完整写入镜头。</source>
        <translation>Fw.dat could not be written to the lens completely.</translation>
    </message>
    <message>
        <source>镜头没有取走 Fw.dat：文件留在镜头上，请拔下镜头后重新插入，让镜头读取它。</source>
        <translation>The lens did not take Fw.dat: the file stays on the lens; unplug the lens and plug it in again so that it reads the file.</translation>
    </message>
    <message>
        <source>镜头重启后报告的版本不是刚写入的版本。</source>
        <translation>After its restart the lens reports another version than the one just written.</translation>
    </message>
    <message>
        <source>更新被中断。</source>
        <translation>The update was interrupted.</translation>
    </message>
    <message>
        <source>固件太大，无法通过 HID 连接传给镜头：没有发送任何数据。</source>
        <translation>The firmware is too large for this link (HID): nothing was sent.</translation>
    </message>
    <message>
        <source>另一个更新程序正在更新这个镜头：没有发送任何数据。</source>
        <translation>Another updater is updating this lens: nothing was sent.</translation>
    </message>
    <message>
        <source>%1%2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>镜头收下了固件，但之后没有再出现，无法确认它的新版本：请重新插入镜头，查看它的版本。</source>
        <translation>The lens took the firmware but was not seen again, so its new version is not confirmed: plug the lens in again to see its version.</translation>
    </message>
    <message>
        <source>当前连接设备版本与软件版本一致，是否重新写入？</source>
        <translation>The version of the connected device is the same as the software version. Do you want to re-write the device?</translation>
    </message>
    <message>
        <source>当前连接设备版本(</source>
        <translation>Current connected device version (</translation>
    </message>
    <message>
        <source>)较新，是否降为 </source>
        <translation>)is newer, is it reduced to </translation>
    </message>
    <message>
        <source>？</source>
        <translation>?</translation>
    </message>
    <message>
        <source>把镜头从 %1 更新到 %2？</source>
        <translation>Update the lens from %1 to %2?</translation>
    </message>
    <message>
        <source>更新没有得到同意：没有发送任何数据。</source>
        <translation>The update was not agreed to: nothing was sent.</translation>
    </message>
    <message>
        <source>当前无网络连接！</source>
        <translation>No network connection at present!</translation>
    </message>
    <message>
        <source>未查询到任何设备</source>
        <translation>No devices found</translation>
    </message>
    <message>
        <source>固件尚未下载完成，请稍后再试！</source>
        <translation>The firmware has not finished downloading yet. Please try again in a moment!</translation>
    </message>
    <message>
        <source>检测到有多个设备
请移除其他设备</source>
        <translation>Multiple devices detected
Remove other devices</translation>
    </message>
    <message>
        <source>设备断开！</source>
        <translation>Device disconnected!</translation>
    </message>
    <message>
        <source>镜头没有重新连接：请拔下镜头后重新插入，再重新开始更新。</source>
        <translation>The lens did not come back: unplug it, plug it in again, then start the update again.</translation>
    </message>
    <message>
        <source>更新失败！</source>
        <translation>Update failed!</translation>
    </message>
    <message>
        <source>更新成功！</source>
        <translation>Update successfully!</translation>
    </message>
</context>
<context>
    <name>UpdateConsent</name>
    <message>
        <source>镜头已在运行版本 %1，未作改动（用 --allow-reinstall 重新写入）。</source>
        <translation>The lens already runs version %1; nothing was changed (use --allow-reinstall to write it again).</translation>
    </message>
    <message>
        <source>已拒绝：%1 比镜头中的 %2 旧；用 --allow-older 写入它。</source>
        <translation>Refused: %1 is older than the lens&apos;s %2; use --allow-older to write it.</translation>
    </message>
    <message>
        <source>已拒绝：%1 无法与镜头中的 %2 比较新旧；用 --allow-older 写入它。</source>
        <translation>Refused: %1 cannot be ordered against the lens&apos;s %2; use --allow-older to write it.</translation>
    </message>
</context>
</TS>
